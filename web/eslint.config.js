// The page's lint: JavaScript's and TypeScript's recommended rules, the rules of
// hooks, style sheets that parse (a rule left open swallows every sheet bundled
// after it), and the layers of src/: core knows neither React nor the folders above
// it, and host/ knows nothing of the components. That no folder imports one that
// leads back to it is checked after the lint, over all files at once
// (tools/check_web_floors.mjs).
//
// Of react-hooks, the rules of hooks and of effect dependencies: the React
// Compiler's checks in its recommended set are for code the compiler builds,
// which the page's is not, and they take most of the lint's time.
import css from '@eslint/css';
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import { defineConfig } from 'eslint/config';
import tseslint from 'typescript-eslint';

// zustand/vanilla is the store without React.
const REACT_PACKAGES = ['react', 'react-dom', 'zustand', 'lucide-react', 'react-markdown'];
const REACT_PACKAGE_FOLDERS = ['react/*', 'react-dom/*', 'zustand/react', 'zustand/traditional', '@xyflow/*', '@xterm/*'];

export default defineConfig(
  { ignores: ['dist/'] },
  {
    files: ['**/*.{ts,tsx,js}'],
    extends: [js.configs.recommended, tseslint.configs.recommended],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      // A leading underscore marks what is left unused on purpose.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_', ignoreRestSiblings: true }],
    },
  },
  {
    files: ['src/core/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          paths: REACT_PACKAGES.map((name) => ({ name, message: 'The page’s core works without React.' })),
          patterns: [
            { group: REACT_PACKAGE_FOLDERS, message: 'The page’s core works without React.' },
            { group: ['**/ui/**', '**/host/**'], message: 'The page’s core depends on nothing above it.' },
          ],
        },
      ],
    },
  },
  {
    files: ['**/*.css'],
    plugins: { css },
    language: 'css/css',
    rules: { 'css/no-empty-blocks': 'error', 'css/no-invalid-at-rules': 'error' },
  },
  {
    files: ['src/host/**'],
    rules: {
      'no-restricted-imports': ['error', { patterns: [{ group: ['**/ui/**'], message: 'The host’s services know nothing of the components.' }] }],
    },
  },
);
