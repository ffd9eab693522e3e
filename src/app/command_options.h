// The coupon-codes command's options, each defined once: its name, its value, the tasks that take
// it, its help; parsing, the checks of what goes with what and --help all read this table.
#ifndef COMMAND_OPTIONS_H
#define COMMAND_OPTIONS_H

#include <QString>

#include <cstddef>

// What the command is asked to do, told from its options; an option names
// the tasks that take it.
enum Task : unsigned {
    kMake = 1u << 0,           // a batch into the file
    kVerifyFile = 1u << 1,     // --verify against the file, by the batch's shape
    kRedeemShaped = 1u << 2,   // --redeem or --unredeem against the file, by a shape
    kRedeemLoose = 1u << 3,    // --redeem or --unredeem among all the file's codes
    kVerifyDatabase = 1u << 4, // --verify against a ledger database
    kRedeemDatabase = 1u << 5, // --redeem or --unredeem against a ledger database
    kPublish = 1u << 6,        // the file's codes and records into the database
    kCreateLedger = 1u << 7,   // the database's tables made
};
constexpr unsigned kTypedBack =
    kVerifyFile | kRedeemShaped | kRedeemLoose | kVerifyDatabase | kRedeemDatabase;
constexpr unsigned kShaping = kMake | kVerifyFile | kRedeemShaped;
constexpr unsigned kEveryTask = kTypedBack | kMake | kPublish | kCreateLedger;

struct OptionDef {
    const char *name;      // without its dashes
    const char *valueName; // what its value is called in the help; nullptr: it takes none
    unsigned takenBy;      // the tasks it goes with
    // Its help, a line each; a line starting with "--" is an option's line
    // of its own (another form of it).
    const char *help;
    // What a task that does not take it says, where refusalFor names the
    // task (%1 the option, %2 the task); the task's own words otherwise.
    const char *refusal = nullptr;
    unsigned refusalFor = 0;
};

// Every option, in the help's order.
const OptionDef *commandOptions(std::size_t &count);
// The option named name; it must be one.
const OptionDef &commandOption(const char *name);

// The command's --help, in the users' language.
QString commandHelp();

#endif
