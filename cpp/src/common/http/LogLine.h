#pragma once
// logLine: one whole line on a VLQ::LogStream (start, the parts in order,
// std::endl, flush), the shape every trace line of the HTTP request takes.
#include <ostream>
#include <string>

#include "LogStream.h"

template <class... Parts>
void logLine(VLQ::LogStream& log, int priority, const std::string& label, const Parts&... parts)
{
    log.start(priority, label);
    (log << ... << parts);
    log << std::endl;
    log.flush();
}
