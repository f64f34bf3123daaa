// The shipped configuration database: its tables and rows, and the file made from them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vardel {

/// The tables, keys and triggers of the configuration database (schema/schema.sql).
std::string_view ConfigDatabaseSchema();
/// The rows it ships with (schema/seed.sql).
std::string_view ConfigDatabaseSeed();

/// Creates the configuration database at path from the shipped tables and rows, in WAL
/// mode. Never touches an existing file: a path that exists (a user's database) fails.
/// The file appears whole or not at all. False with *error on failure.
bool CreateConfigDatabase(const std::filesystem::path& path, std::string* error = nullptr);

}  // namespace vardel
