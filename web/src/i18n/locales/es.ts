// The es locale catalogue: English source text to its translation.
const catalogue: Record<string, string> = {
  "Module not built yet": "Módulo aún no disponible",
  "The {0} module's view is not part of this build yet. The rest of the application keeps working.":
    "La vista del módulo {0} aún no forma parte de esta versión. El resto de la aplicación sigue funcionando.",
  "Back to Varmello": "Volver a Varmello",
  "Return to Varmello": "Volver a Varmello",
  Retry: "Reintentar",
  Reload: "Recargar",
  "Copy error details": "Copiar detalles del error",
  "Loading content…": "Cargando contenido…",
  "Early Alpha Terms of Service": "Términos de servicio de Early Alpha",
  "I have read and accept the Early Alpha Terms (version {0}).":
    "He leído y acepto los términos de Early Alpha (versión {0}).",
  "Start offline (local-only network mode)": "Iniciar sin conexión (solo red local)",
  "Accept and start": "Aceptar y empezar",
  "Saving…": "Guardando…",
  Print: "Imprimir",
  "Open the full terms": "Abrir los términos completos",
  "Early Alpha Terms accepted. Welcome to Quendrial Zozuz!":
    "Términos de Early Alpha aceptados. ¡Bienvenido a Quendrial Zozuz!",
  "No favorites": "Sin favoritos",
  More: "Más",
  "Quendrial Zozuz Guided Tour": "Recorrido guiado de Quendrial Zozuz",
  Back: "Atrás",
  Next: "Siguiente",
  Finish: "Finalizar",
  "FAQ ({0})": "Preguntas frecuentes ({0})",
  "Keyboard Shortcuts ({0})": "Atajos de teclado ({0})",
  "No matching FAQ entries": "No hay preguntas que coincidan",
  "Theme: ": "Tema: ",
  "Connect your Quendrial ID to unlock collaborative editing, synced settings, tickets and cloud access!":
    "¡Conecta tu Quendrial ID para la edición colaborativa, ajustes sincronizados, tickets y acceso a la nube!",
};

export default catalogue;
