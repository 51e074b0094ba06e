// The rights Windows starts a self-extractor with: the level attribute of
// the requestedExecutionLevel element in the stub's application manifest
// (RT_MANIFEST 1), which make --elevation sets and list reads back.
//
// The stub's manifest is UTF-8 XML whose level value is followed by blanks,
// enough for the longest value to fit in the same bytes: the value is
// rewritten in place with its closing quote and the blanks after it, so
// the resource keeps its size and everything else in the manifest stays
// as it was.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

enum class Elevation {
  Invoker,  // asInvoker: the rights of whoever starts it
  Highest,  // highestAvailable: administrators are asked to elevate, standard users run as they are
  Admin,    // requireAdministrator: Windows asks for an administrator's consent or password
};

struct ElevationLevel {
  Elevation elevation;
  const char* option;    // the value of make --elevation and of the build file's key
  const char* manifest;  // the level attribute's value
};

// The one table of the levels, in the order help and messages name them.
constexpr ElevationLevel ElevationLevels[] = {
    {Elevation::Invoker, "invoker", "asInvoker"},
    {Elevation::Highest, "highest", "highestAvailable"},
    {Elevation::Admin, "admin", "requireAdministrator"},
};
constexpr Elevation DefaultElevation = Elevation::Invoker;

const ElevationLevel& LevelOf(Elevation elevation);
// The level an option value names; none for any other text (case counts).
std::optional<Elevation> ElevationOption(const std::string& value);

// Where the level attribute's value lies in a manifest.
struct LevelAttribute {
  Elevation elevation = DefaultElevation;
  size_t valueAt = 0;      // offset of the value's first byte
  size_t span = 0;         // bytes of the value, its closing quote and the blanks after it
  bool separated = false;  // another attribute follows, so one blank has to stay
};

// Finds the level attribute of the one requestedExecutionLevel element
// (with or without a namespace prefix; comments and processing
// instructions skipped). False with *error when the manifest has no such
// element, more than one, no level attribute in it, or a value that is
// none of the three.
bool FindLevelAttribute(const std::vector<uint8_t>& manifest, LevelAttribute& found, std::string& error);

// Rewrites the level in place: the new value, its quote, blanks up to the
// old span. False with *error, manifest untouched, when the level cannot be
// found (FindLevelAttribute) or the new value does not fit the span.
bool SetElevation(std::vector<uint8_t>& manifest, Elevation elevation, std::string& error);
