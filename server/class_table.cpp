/*
 * Holds the class table that InitModule and GetClassObject walk: one decoder row, then a
 * null-classId row ending every walk.
 */
#include "server/class_table.h"
#include "server/class_factory.h"
#include "registration/registration_entry_points.h"
#include "rfc3164decoder.h"

ClassEntry ClassTable[2] = {
    {&CLSID_RFC3164Decoder, UpdateClassKeys, CreateClassFactory, CreateDecoderInstance, nullptr,
     ReturnsNull, ReturnsNull, NoOpStartStop},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
