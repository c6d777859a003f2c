#pragma once
// Header values as people read them, for di_view's lists and information block: DICOM's
// 20190601 as 2019-06-01, 103105.000 as 10:31:05, 045Y as 45 years, a weight of 72.500000 as
// 72.5 kg; a value that says nothing (empty, an age or weight of 0) as nothing.
#include "Renderer.h"
#include "ViewerState.h"

#include <string>

// Text without the spaces and line ends around it.
std::string trimmedText(const std::string& text);

// Text of another form is given back trimmed.
std::string readableDate(const std::string& date);
std::string readableTime(const std::string& time);
std::string readableAge(const std::string& age);
std::string readableWeight(const std::string& weight);

// The information block with those values, a line whose value is missing left out; a research
// file's own notes stand as they are.
OverlayText readableOverlayText(const ViewerState& state, AreaSize picture);
