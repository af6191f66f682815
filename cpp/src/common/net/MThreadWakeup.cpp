/*
 * Adds this class's own trace lines to the construction and destruction of a wake-up message.
 */
#include "MThreadWakeup.h"

namespace VLQ {

MThreadWakeup::MThreadWakeup()
{
    msgInit();
}

MThreadWakeup::~MThreadWakeup()
{
    msgEnd();
}

} // namespace VLQ
