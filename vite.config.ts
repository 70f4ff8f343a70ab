/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url'
import { resolve } from 'node:path'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

const projectRoot = fileURLToPath(new URL('.', import.meta.url))
const rendererRoot = resolve(projectRoot, 'src/renderer')

// The pages live in src/renderer; the build lands in dist/ at the project
// root, which the back-end build packs into the program.
export default defineConfig({
  root: rendererRoot,
  base: '/',
  publicDir: resolve(rendererRoot, 'public'),
  plugins: [vue(), tailwindcss()],
  resolve: {
    alias: { '@': resolve(rendererRoot, 'src') },
  },
  build: {
    outDir: resolve(projectRoot, 'dist'),
    emptyOutDir: true,
    // The web view is a current WebKitGTK; no legacy transforms needed.
    target: 'es2022',
    // Everything is served from inside the program: inline nothing so each
    // asset keeps its own entry in the table.
    assetsInlineLimit: 0,
    rolldownOptions: {
      input: {
        index: resolve(rendererRoot, 'index.html'),
        splashscreen: resolve(rendererRoot, 'splashscreen.html'),
        help: resolve(rendererRoot, 'help.html'),
      },
    },
  },
  test: {
    root: projectRoot,
    include: ['src/renderer/**/*.test.ts', 'tests/unit/**/*.test.ts'],
    environment: 'jsdom',
  },
})
