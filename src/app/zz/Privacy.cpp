/*
 * Keeps the privacy notice as an XML document in a string constant and extracts its text on
 * request, parsing the document afresh on each call.
 */
#include "zz/Privacy.h"

#include <pugixml.hpp>

// The raw string begins directly with the XML declaration, because XML allows nothing before it.
// The CDATA section keeps the line breaks and lets the notice use ampersands and angle brackets
// unescaped. The notice itself must not contain the sequence that closes a CDATA section, nor a
// closing parenthesis followed by a double quote, which would end the C++ literal.
const char* const Privacy::XML = R"(<?xml version="1.0" encoding="UTF-8"?>
<testo><t><![CDATA[Informativa sul trattamento dei dati personali (art. 13 del D.Lgs. 196/2003)

Questa informativa spiega come vengono trattati i dati che lasci registrandoti nell'app Tormello. Ti informa anche dei diritti che l'art. 7 del Codice in materia di protezione dei dati personali ti riconosce.

Titolare del trattamento
Titolare del trattamento è la società che gestisce il servizio sgombero neve Tormello, in persona del suo legale rappresentante pro tempore, presso la propria sede legale.

Quali dati raccogliamo e perché
La registrazione è gratuita e facoltativa: puoi usare l'app anche senza registrarti. Se ti registri, raccogliamo l'indirizzo email, il nome, il cognome e la provincia scelta. L'app non chiede una password e non la conserva. Usiamo questi dati per mandarti informazioni sui prodotti e sui servizi della società, come il servizio sgombero neve della tua provincia. Li comunichiamo a pubblici ufficiali solo quando la legge lo impone. Se invii un commento dall'app, riceviamo il voto, il testo che scrivi, la versione dell'app e il tipo di dispositivo.

I tuoi diritti
In ogni momento puoi chiedere al titolare la conferma che esistano dati che ti riguardano, conoscerne il contenuto e l'origine, ottenerne la rettifica, l'integrazione, la cancellazione, la trasformazione in forma anonima o il blocco, e opporti al loro trattamento. Per farlo scrivi al call center indicato nella sezione Contatti.

Sicurezza dei dati
I dati sono conservati su sistemi protetti e trattati solo da persone incaricate, con misure adatte a evitarne la perdita, l'uso illecito e l'accesso non autorizzato.

Note legali
I contenuti dell'app possono contenere errori o non essere aggiornati: gli orari di passaggio sono stime. La società non risponde di danni derivanti dall'uso delle informazioni, né dei contenuti dei siti esterni raggiungibili dall'app. Non è consentito ridistribuire o modificare i documenti dell'app senza il consenso scritto della società.]]></t></testo>
)";

std::string Privacy::getText() {
    pugi::xml_document doc;
    // A document that does not parse gives an empty string, as does a missing element, since
    // pugixml answers a failed lookup with an empty node.
    if (!doc.load_string(XML)) return {};
    // The conversion to std::string copies the text before doc, which owns it, is destroyed.
    return doc.child("testo").child("t").text().as_string();
}
