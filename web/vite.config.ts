import { defaultClientConditions, defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { cspText } from "./scripts/csp.mjs";
import { precompressFolder } from "./scripts/precompress.mjs";

// One page for every window; the library chunks are split out so that the shell module stays
// small and the browser caches them across rebuilds of the interface. The icons go with the
// views that draw them: one chunk of every icon would load them all with the first page.
export default defineConfig({
  plugins: [
    react(),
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
  resolve: { conditions: ["onnxruntime-web-use-extern-wasm", ...defaultClientConditions] },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    rollupOptions: {
      output: {
        manualChunks(id: string) {
          if (id.includes("node_modules/@tanstack")) return "virtual-vendor";
          if (id.includes("node_modules/react") || id.includes("node_modules/scheduler")) return "react-vendor";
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
    // Rendering the whole frame in jsdom takes a few seconds on a busy machine; 5 s was too tight.
    testTimeout: 20_000,
  },
} as never);
