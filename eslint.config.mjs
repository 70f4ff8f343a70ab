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

// The house's rules for the page's own code (its tests are free of them).
// Sizes are lines as the file has them, comments and blank lines included:
// the figures the house keeps are file lengths, and a cap on code alone
// would let a file grow in comments instead.
const renderer = 'src/renderer/src'
const notTests = [`${renderer}/**/*.test.ts`, `${renderer}/testing/**`]
const maxLines = (max) => ({ 'max-lines': ['error', { max, skipBlankLines: false, skipComments: false }] })

// Layers import downwards only (src/renderer/README.md). Each entry names
// what a layer may not import; an alias path and a relative one are both
// caught, as `**/name/**` matches either.
const above = (...names) => names.flatMap((name) => [`@/${name}`, `@/${name}/**`, `**/${name}/**`])
const page = above('components', 'startup', 'help', 'testing').concat(['@/App.vue', '**/App.vue'])
const layerRule = (message, group) => ({
  'no-restricted-imports': ['error', { patterns: [{ group, message }] }],
})
const besideModules = ['lib', 'i18n', 'analytics', 'notifications', 'theme', 'emoji', 'styles', 'directives']

const houseRules = [
  { files: [`${renderer}/stores/**/*.ts`], ignores: notTests, rules: maxLines(400) },
  { files: [`${renderer}/library/**/*.ts`], ignores: notTests, rules: maxLines(500) },
  { files: [`${renderer}/**/*.vue`], ignores: notTests, rules: maxLines(800) },
  { files: [`${renderer}/components/**/*.ts`], ignores: notTests, rules: maxLines(400) },
  {
    files: [`${renderer}/api/**`],
    ignores: notTests,
    rules: layerRule('api/ is the bottom layer: it imports nothing of the page.', ['@/**', '!@/api', '!@/api/**', '../**']),
  },
  {
    files: [`${renderer}/library/**`],
    ignores: notTests,
    rules: layerRule('library/ is pure library logic: it imports no store and no screen.', [...above('stores'), ...page]),
  },
  {
    files: [`${renderer}/stores/**`],
    ignores: notTests,
    rules: layerRule('A store imports no screen: components use stores, not the other way round.', page),
  },
  {
    files: besideModules.map((name) => `${renderer}/${name}/**`),
    ignores: notTests,
    rules: layerRule(
      'The helpers beside the layers (lib/, i18n/, analytics/, …) stand below the library, the stores and the screens.',
      [...above('library', 'stores'), ...page],
    ),
  },
  {
    files: [`${renderer}/components/**`],
    ignores: notTests,
    rules: layerRule('A component imports no start-up code, no other page and no test support.', [
      ...above('startup', 'help', 'testing'),
      '@/App.vue',
      '**/App.vue',
    ]),
  },
]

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
  ...houseRules,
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
