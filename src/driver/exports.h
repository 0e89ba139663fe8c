// Declarations of the driver's 44 exports, made from the export list with the signatures the
// engine uses, so that every definition is checked against them.  Only the driver's export sources
// include this.
#pragma once

#include <win/types.h>

#include "qv/driver_exports.h"

#define QV_DRIVER_EXPORT_DECLARE(name) QV_EXPORT name##Fn name;
extern "C" {
QV_DRIVER_EXPORTS(QV_DRIVER_EXPORT_DECLARE)
}
#undef QV_DRIVER_EXPORT_DECLARE
