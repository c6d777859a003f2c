#pragma once
// Every DICOMdata field as a name and its value as text, in record order: the inspection view
// used by the command-line tool and by tests. Numbers are written locale-free.
#include "DICOMdata.h"

#include <string>
#include <utility>
#include <vector>

using FieldList = std::vector<std::pair<std::string, std::string>>;

FieldList describeFields(const DICOMdata& data);

std::string formatNumber(double value);
std::string formatNumber(float value);
