#include "botlib/be_interface.h"

botImportTable_t botimport;
