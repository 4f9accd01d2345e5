// The tr locale catalogue: English source text to its translation.
const catalogue: Record<string, string> = {
  "Module not built yet": "Modül henüz hazır değil",
  "The {0} module's view is not part of this build yet. The rest of the application keeps working.":
    "{0} modülünün görünümü bu sürümde henüz yok. Uygulamanın geri kalanı çalışmaya devam eder.",
  "Back to Varmello": "Varmello'ya dön",
  "Return to Varmello": "Varmello'ya dön",
  Retry: "Yeniden dene",
  Reload: "Yeniden yükle",
  "Copy error details": "Hata ayrıntılarını kopyala",
  "Loading content…": "İçerik yükleniyor…",
  "Early Alpha Terms of Service": "Early Alpha Hizmet Koşulları",
  "I have read and accept the Early Alpha Terms (version {0}).":
    "Early Alpha koşullarını (sürüm {0}) okudum ve kabul ediyorum.",
  "Start offline (local-only network mode)": "Çevrimdışı başlat (yalnızca yerel ağ)",
  "Accept and start": "Kabul et ve başla",
  "Saving…": "Kaydediliyor…",
  Print: "Yazdır",
  "Open the full terms": "Tüm koşulları aç",
  "Early Alpha Terms accepted. Welcome to Quendrial Zozuz!":
    "Early Alpha koşulları kabul edildi. Quendrial Zozuz'a hoş geldiniz!",
  "No favorites": "Favori yok",
  More: "Daha fazla",
  "Quendrial Zozuz Guided Tour": "Quendrial Zozuz Rehberli Tur",
  Back: "Geri",
  Next: "İleri",
  Finish: "Bitir",
  "FAQ ({0})": "SSS ({0})",
  "Keyboard Shortcuts ({0})": "Klavye kısayolları ({0})",
  "No matching FAQ entries": "Eşleşen SSS girdisi yok",
  "Theme: ": "Tema: ",
  "Connect your Quendrial ID to unlock collaborative editing, synced settings, tickets and cloud access!":
    "Ortak düzenleme, eşitlenmiş ayarlar, biletler ve bulut erişimi için Quendrial ID'nizi bağlayın!",
};

export default catalogue;
