/*
 * Writes a value as one line of JSON through a jsoncpp writer set up without indentation or
 * comments.
 */
#include "CompactJson.h"

#include <json/writer.h>

std::string toCompactJsonString(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    builder["dropNullPlaceholders"] = true;
    return Json::writeString(builder, value);
}
