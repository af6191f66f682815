/*
 * Defines the three protocol constants declared in the header.
 */
#include "EnumCallHomeProto.h"

const EnumCallHomeProto EnumCallHomeProto::Invalid(0);
const EnumCallHomeProto EnumCallHomeProto::Tcp(1);
const EnumCallHomeProto EnumCallHomeProto::Count(2);
