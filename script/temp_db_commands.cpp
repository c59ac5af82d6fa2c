/*
 * Passes the file name's characters to the engine's polygon save.
 */
#include "script/temp_db_commands.h"

#include "engine/api.h"

int32_t SavePolygons(API *self, int32_t layer1, int32_t datatype1, ConstText fname) {
    return self->SavePoly(layer1, datatype1, fname.text);
}
