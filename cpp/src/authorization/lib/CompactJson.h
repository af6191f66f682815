#pragma once
// toCompactJsonString: the one-line JSON text of a value (no indentation, no
// comments, null placeholders dropped), object members in ascending key
// order. Signed-token headers and claims, token request bodies and token log
// lines are written with it.
#include <string>

#include <json/value.h>

std::string toCompactJsonString(const Json::Value& value);
