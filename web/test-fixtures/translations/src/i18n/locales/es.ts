// Fixture catalogue.
const catalogue: Record<string, string> = {
  Save: "x",
  "Long text": "x",
};

export default catalogue;
