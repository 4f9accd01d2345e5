// The linter: ESLint's recommended rules, typescript-eslint's and the React hook rules, over the
// page's sources, its scripts and the end-to-end suites. `npx eslint --max-warnings 0 .` (the
// CTest `web_lint`).
import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "src/generated/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    rules: {
      // `{ [key]: _dropped, ...rest }` and `({ script, ...rest }) => rest` leave a field out on purpose
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
      // flags the default given to a variable before a try whose catch leaves the function: style only
      "no-useless-assignment": "off",
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      // The rules below check code for the React Compiler, which this page does not use: the
      // latest-value ref written during render, a state set from an effect and a library whose
      // results the compiler cannot memoise are sound without it.
      "react-hooks/refs": "off",
      "react-hooks/set-state-in-effect": "off",
      "react-hooks/incompatible-library": "off",
    },
  },
  {
    files: ["scripts/**/*.mjs", "e2e/**/*.{mjs,js}", "*.config.{js,ts}"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
