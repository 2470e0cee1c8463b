#pragma once
// The two databases' stores; history::Open chooses between them.

#include <memory>
#include <string>

#include "history/history_store.h"

namespace history {

std::unique_ptr<Store> OpenSqlite(const std::string& path, std::string& error, Failure& failure,
                                  const OpenOptions& options);
std::unique_ptr<Store> OpenPostgres(const std::string& url, const std::string& name, std::string& error,
                                    Failure& failure, const OpenOptions& options);

}  // namespace history
