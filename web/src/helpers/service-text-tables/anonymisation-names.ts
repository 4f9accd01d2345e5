// The English twin of the anonymisation run's notice on personal names (the run's job warnings).
import { registerServiceTexts } from "../service-texts";

registerServiceTexts({
  "Személynevek: a futás csak címkék és titulusok után kereste a neveket (nem fut lokális szövegmodell), a folyó szövegben álló nevek olvashatók maradhatnak.":
    "Personal names: names were searched only after labels and titles (no local text model is running); names in running text may stay readable.",
});
