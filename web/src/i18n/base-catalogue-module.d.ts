// The module the build's base-catalogue plugin answers (scripts/base-catalogue.mjs).
declare module "virtual:base-catalogue" {
  const catalogue: Readonly<Record<string, readonly [string, string]>>;
  export default catalogue;
}
