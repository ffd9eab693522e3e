// The ledger database's tables, made once by the shop's owner; its version, and what the tills'
// role may do.
#ifndef LEDGER_SCHEMA_H
#define LEDGER_SCHEMA_H

#include "database_connection.h"

#include <QString>

namespace ledger_schema
{

// The version of the tables this release makes and reads; create()
// upgrades older ones step by step.
constexpr int kVersion = 1;

// The function through which a till records, as grants name it, and a
// till's call of it: its outcome ('done', 'used', 'notused', 'unknown') and
// the record's time.
constexpr char kRecordFunction[] = "coupon.record(text, text, text, text, text, uuid)";
constexpr char kRecordCall[] = "SELECT outcome, at FROM coupon.record($1, $2, $3, $4, $5, $6)";

enum class Made { Created, Upgraded, AlreadyThere, Failed };
// Makes the tables in one transaction, or upgrades older ones to this
// version, unless they stand already; error says why it failed (a newer
// version found included).
Made create(DatabaseConnection &database, QString &error, DatabaseConnection::Waits waits = {});

// Whether the tables stand, of this version; error says what to do if not.
bool check(DatabaseConnection &database, QString &error, DatabaseConnection::Waits waits = {});

// The statements that let a role of the tills' read the codes and append
// redemptions, and nothing more: for the owner to run, role named role.
QString tillsGrants(const QString &role);

} // namespace ledger_schema

#endif
