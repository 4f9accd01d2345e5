// The envelope's and the store file's reader and writer, compiled once for every unit that
// reads or writes them.

#include "base/json.h"
#include "sign/models.h"

VARMELLO_DEFINE_CODEC(varmello::sign::EnvelopeDto);
VARMELLO_DEFINE_CODEC(varmello::sign::TessorinStoreFile);
