import { fileURLToPath } from "node:url";
import { defaultClientConditions, defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { baseCataloguePlugin } from "./scripts/base-catalogue.mjs";
import { cspText } from "./scripts/csp.mjs";
import { precompressFolder } from "./scripts/precompress.mjs";

// The page runs on Preact's compatibility layer: the code and its libraries keep importing React's
// modules, which resolve to it here (a few KB instead of React's runtime). The unit tests get
// React's `act` beside it from Preact's test utilities.
const reactModule = fileURLToPath(new URL("./src/compat/react.js", import.meta.url));
const reactTestModule = fileURLToPath(new URL("./src/compat/react.test-support.js", import.meta.url));
const reactAliases = (react: string) => [
  { find: /^react$/, replacement: react },
  { find: /^react-dom$/, replacement: react },
  { find: /^react-dom\/client$/, replacement: "preact/compat/client" },
  { find: /^react\/jsx-runtime$/, replacement: "preact/compat/jsx-runtime" },
  { find: /^react\/jsx-dev-runtime$/, replacement: "preact/compat/jsx-dev-runtime" },
];

// One page for every window; the library chunks are split out so that the shell module stays
// small and the browser caches them across rebuilds of the interface. The icons go with the
// views that draw them: one chunk of every icon would load them all with the first page.
export default defineConfig({
  plugins: [
    react(),
    // The language studio's base catalogue, made from the sources' text pairs.
    baseCataloguePlugin(),
    {
      // The policy also travels in the page itself, so a plain browser on the service's address
      // applies it as the shell does (the shell adds the script hashes when it serves the page).
      name: "quendrial-csp-meta",
      apply: "build",
      transformIndexHtml: () => [
        { tag: "meta", attrs: { "http-equiv": "Content-Security-Policy", content: cspText() }, injectTo: "head" },
      ],
    },
    {
      // Brotli and gzip copies beside the built assets, served by the local service.
      name: "quendrial-precompress",
      apply: "build",
      closeBundle: () => void precompressFolder("dist"),
    },
  ],
  base: "/",
  // The speech runtime loads its WebAssembly files from the address the network mode gives the
  // worker, so its build that embeds a copy (26 MB) stays out of the page's assets.
  resolve: {
    conditions: ["onnxruntime-web-use-extern-wasm", ...defaultClientConditions],
    alias: reactAliases(reactModule),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    rollupOptions: {
      output: {
        manualChunks(id: string) {
          if (id.includes("node_modules/@tanstack")) return "virtual-vendor";
          if (id.includes("node_modules/preact") || id.includes("/src/compat/")) return "react-vendor";
          return undefined;
        },
      },
    },
  },
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "scripts/**/*.test.mjs"],
    globalSetup: ["./scripts/vitest-global-setup.mjs"],
    setupFiles: ["./scripts/vitest-setup.mjs"],
    alias: reactAliases(reactTestModule),
    // The libraries that import React go through the same aliases instead of Node's own loading:
    // lucide-react bundled once into one module (its thousands of icon modules, transformed one
    // by one, would slow every test file), the virtualiser and Preact itself as they are.
    deps: { optimizer: { client: { enabled: true, include: ["lucide-react"] } } },
    server: { deps: { inline: [/node_modules\/preact\//, /node_modules\/@tanstack\//, /node_modules\/\.vite\//] } },
    // Rendering the whole frame in jsdom takes a few seconds on a busy machine; 5 s was too tight.
    testTimeout: 20_000,
  },
} as never);
