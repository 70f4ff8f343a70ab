// Lint rules of the front end, its build files, the end-to-end tests and the
// scripts: the recommended sets of ESLint, typescript-eslint and the Vue
// plugin. Layout is left to the existing code; these catch mistakes.
import js from '@eslint/js'
import { defineConfig, globalIgnores } from 'eslint/config'
import pluginVue from 'eslint-plugin-vue'
import globals from 'globals'
import tseslint from 'typescript-eslint'

// The plugin's layout rules (attribute wrapping, self-closing tags, template
// indentation) would restyle every template; the rest stay on.
const vueLayoutOff = Object.fromEntries(
  Object.entries(pluginVue.rules)
    .filter(([, rule]) => rule.meta?.type === 'layout')
    .map(([name]) => [`vue/${name}`, 'off']),
)

export default defineConfig([
  globalIgnores(['build/', 'dist/', 'node_modules/', 'backend/build*/', 'fuzz-artifacts/']),
  {
    files: ['**/*.{js,mjs,ts,mts,vue}'],
    extends: [js.configs.recommended, tseslint.configs.recommended, pluginVue.configs['flat/recommended']],
    rules: {
      ...vueLayoutOff,
      // Component names are the product's own (`Icon`); single words are fine
      // in single-file components, whose tags cannot clash with HTML elements.
      'vue/multi-word-component-names': 'off',
      // An empty catch is how best-effort clean-up says "ignore".
      'no-empty': ['error', { allowEmptyCatch: true }],
      // A leading underscore marks a name kept only for its place.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', destructuredArrayIgnorePattern: '^_' },
      ],
    },
  },
  {
    // Scripts in .vue files are TypeScript.
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    // The pages run in the web view.
    files: ['src/renderer/**', 'tests/e2e/fixtures/gallery/**'],
    languageOptions: { globals: globals.browser },
  },
  {
    // The script the shell injects into its pages: the expression of one
    // function, which the shell calls.
    files: ['backend/src/shell/*.js'],
    languageOptions: { globals: globals.browser },
    rules: { '@typescript-eslint/no-unused-expressions': 'off' },
  },
  {
    // Build configuration, tests and scripts run in node; the end-to-end
    // tests also hand functions to the page, hence the browser globals.
    files: ['*.{js,mjs,ts}', 'scripts/**', 'tests/**', 'backend/**/*.mjs', 'src/renderer/**/*.test.ts'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    // Tests define small throwaway components beside each other.
    files: ['**/*.test.ts'],
    rules: { 'vue/one-component-per-file': 'off' },
  },
  {
    // The script the shell injects into every page: a bare function
    // expression the shell calls, running in the web view.
    files: ['backend/src/**/*.js'],
    languageOptions: { globals: globals.browser },
    rules: {
      '@typescript-eslint/no-unused-expressions': 'off',
      '@typescript-eslint/no-unused-vars': ['error', { caughtErrors: 'none' }],
      'no-useless-assignment': 'off',
    },
  },
])
