/*
 * Holds the one rule for whether an HTTP status counts as accepted.
 */
#include "UploadResult.h"

bool isUploadSuccess(int64_t status)
{
    return status == 200 || status == 201 || status == 204;
}
