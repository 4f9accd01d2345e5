// Fixture catalogue.
const catalogue: Record<string, string> = {
  Save: "Speichern",
  "{0} files": "{0} Dateien",
  Close: "",
  "Long text": "x",
};

export default catalogue;
