// Placeholder until the catalogue's dialog lands: nothing to register yet.
#include "extension/catalogue/catalogue_resources.h"

bool RegisterCatalogueResources(HINSTANCE) { return true; }
