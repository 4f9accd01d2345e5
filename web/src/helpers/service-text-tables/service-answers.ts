// The English twins of the texts the service answers with that no view's own table carries:
// refusals, notices and statuses of every module, one table per part of the service. A page in
// another language than Hungarian loads them once, after its start (loadServiceAnswerTexts).
import "./answers-agents";
import "./answers-anonymisation";
import "./answers-automations";
import "./answers-connectors";
import "./answers-routes";
import "./answers-knowledge";
import "./answers-file-tools";
import "./answers-esign";
import "./answers-sync";
import "./answers-updates";
import "./answers-vault";
import "./answers-platform";
