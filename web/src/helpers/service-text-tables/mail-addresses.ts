// The refusal of a recipient that is not one e-mail address (a list, a name with the address),
// which the e-signature and the connector views both show.
// Registered when a module that shows it loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts({}, [
  [
    "Érvénytelen e-mail cím: {0}. Egy címzett mezőbe pontosan egy e-mail cím írható (például nev@pelda.hu), vessző, pontosvessző vagy név nélkül.",
    "Invalid e-mail address: {0}. A recipient field takes exactly one e-mail address (for example name@example.com), without a comma, a semicolon or a name.",
  ],
]);
