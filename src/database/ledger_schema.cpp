// The ledger database's tables, made once by the shop's owner; its version, and what the tills'
// role may do.
#include "ledger_schema.h"

#include <iterator>

namespace ledger_schema
{

namespace
{

// The steps from each version of the tables to the next, in order: the
// first makes version 1 from nothing. A release that changes the tables
// adds a step, never edits one a shop's database may have run.
//
// Version 1: codes and their batches, as the code file's whole batches
// hold them; records appended only, each code's numbered from 1, so that
// two tills recording the same code at once collide on its number and one
// of them reads again; each with the request that made it, so that a
// till's retry after a lost answer gets that record's outcome instead of a
// second one.
constexpr const char *kSteps[] = {R"SQL(
CREATE SCHEMA coupon;
CREATE TABLE coupon.version (version integer NOT NULL);
CREATE TABLE coupon.batches (
    header text NOT NULL,
    first_code text NOT NULL,
    codes bigint NOT NULL,
    sample text NOT NULL,
    published timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (header, first_code)
);
CREATE TABLE coupon.codes (
    code text PRIMARY KEY,
    loose text NOT NULL,
    header text NOT NULL
);
CREATE INDEX codes_loose ON coupon.codes (loose);
CREATE TABLE coupon.records (
    code text NOT NULL,
    seq integer NOT NULL CHECK (seq > 0),
    action text NOT NULL CHECK (action IN ('已核销', '已撤销')),
    time text NOT NULL,
    host text NOT NULL,
    note text NOT NULL,
    request uuid NOT NULL UNIQUE,
    recorded timestamptz NOT NULL DEFAULT now(),
    recorded_by text NOT NULL DEFAULT session_user,
    PRIMARY KEY (code, seq)
);
CREATE FUNCTION coupon.refuse_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    RAISE EXCEPTION 'the ledger is only appended to' USING ERRCODE = 'insufficient_privilege';
END $$;
CREATE TRIGGER records_appended_only BEFORE UPDATE OR DELETE OR TRUNCATE ON coupon.records
    FOR EACH STATEMENT EXECUTE FUNCTION coupon.refuse_change();
CREATE FUNCTION coupon.record(p_code text, p_action text, p_time text, p_host text,
                              p_note text, p_request uuid, OUT outcome text, OUT at text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = coupon, pg_temp AS $$
DECLARE
    last_seq integer;
    last_action text;
    last_time text;
    last_code text;
BEGIN
    IF p_action NOT IN ('已核销', '已撤销') THEN
        RAISE EXCEPTION 'no such action: %', p_action USING ERRCODE = 'invalid_parameter_value';
    END IF;
    IF NOT EXISTS (SELECT 1 FROM codes WHERE code = p_code) THEN
        outcome := 'unknown';
        RETURN;
    END IF;
    LOOP
        SELECT r.code, r.action, r.time INTO last_code, last_action, last_time
            FROM records r WHERE r.request = p_request;
        IF FOUND THEN
            IF last_code <> p_code OR last_action <> p_action THEN
                RAISE EXCEPTION 'request % made another record', p_request
                    USING ERRCODE = 'unique_violation';
            END IF;
            outcome := 'done';
            at := last_time;
            RETURN;
        END IF;
        last_seq := NULL;
        last_action := NULL;
        SELECT r.seq, r.action, r.time INTO last_seq, last_action, last_time
            FROM records r WHERE r.code = p_code ORDER BY r.seq DESC LIMIT 1;
        IF p_action = '已核销' AND last_action = '已核销' THEN
            outcome := 'used';
            at := last_time;
            RETURN;
        END IF;
        IF p_action = '已撤销' AND coalesce(last_action, '已撤销') = '已撤销' THEN
            outcome := 'notused';
            RETURN;
        END IF;
        BEGIN
            INSERT INTO records (code, seq, action, time, host, note, request)
                VALUES (p_code, coalesce(last_seq, 0) + 1, p_action, p_time, p_host, p_note,
                        p_request);
            outcome := 'done';
            at := p_time;
            RETURN;
        EXCEPTION WHEN unique_violation THEN
            -- Another till recorded this code first, or this request: read again.
        END;
    END LOOP;
END $$;
)SQL"};

static_assert(std::size(kSteps) == std::size_t(kVersion), "a step for each version");

// The version of the tables found: 0 when there are none.
bool versionFound(DatabaseConnection &database, int &found, const DatabaseConnection::Waits &waits)
{
    std::vector<DatabaseConnection::Row> rows;
    if (!database.run("SELECT to_regclass('coupon.version') IS NOT NULL", {}, &rows, waits))
        return false;
    found = 0;
    if (rows.empty() || rows.front().front() != "t")
        return true;
    rows.clear();
    if (!database.run("SELECT max(version) FROM coupon.version", {}, &rows, waits))
        return false;
    found = rows.empty() ? 0 : rows.front().front().toInt();
    return true;
}

} // namespace

bool check(DatabaseConnection &database, QString &error, DatabaseConnection::Waits waits)
{
    int found = 0;
    if (!versionFound(database, found, waits))
        return false;
    if (found == 0) {
        error = QStringLiteral("数据库中还没有核销表：请先运行 coupon-codes --create-ledger");
        return false;
    }
    if (found != kVersion) {
        error = found > kVersion
                    ? QStringLiteral("数据库中的核销表是较新版本（%1）的：请升级本程序").arg(found)
                    : QStringLiteral("数据库中的核销表版本（%1）不对").arg(found);
        return false;
    }
    return true;
}

Made create(DatabaseConnection &database, QString &error, DatabaseConnection::Waits waits)
{
    int found = 0;
    if (!versionFound(database, found, waits))
        return Made::Failed;
    if (found >= kVersion)
        return check(database, error, waits) ? Made::AlreadyThere : Made::Failed;
    // All or nothing, each step after the one before: a schema half made
    // or half upgraded would stop the next try.
    QByteArray script = "BEGIN;";
    for (int step = found; step < kVersion; ++step)
        script += kSteps[step];
    script += "REVOKE ALL ON FUNCTION " + QByteArray(kRecordFunction) + " FROM PUBLIC;";
    script += "DELETE FROM coupon.version; INSERT INTO coupon.version VALUES (" +
              QByteArray::number(kVersion) + ");COMMIT;";
    if (!database.run(script.constData(), {}, nullptr, waits)) {
        database.run("ROLLBACK", {}, nullptr, waits);
        return Made::Failed;
    }
    return found == 0 ? Made::Created : Made::Upgraded;
}

QString tillsGrants(const QString &role)
{
    return QStringLiteral(
               "-- 收银台用的角色：只能读优惠码和核销记录、通过 coupon.record 追加核销记录，\n"
               "-- 不能修改或删除任何记录。请由数据库的所有者运行，并换上自己的密码：\n"
               "CREATE ROLE %1 LOGIN PASSWORD '请换成收银台的密码';\n"
               "GRANT USAGE ON SCHEMA coupon TO %1;\n"
               "GRANT SELECT ON coupon.version, coupon.batches, coupon.codes, coupon.records "
               "TO %1;\n"
               "GRANT EXECUTE ON FUNCTION %2 TO %1;\n")
        .arg(role, QLatin1String(kRecordFunction));
}

} // namespace ledger_schema
