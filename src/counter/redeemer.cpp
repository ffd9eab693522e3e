// Typed codes verified, redeemed or their redemption undone against a ledger.
#include "redeemer.h"

// When this returns true the verdict is still Issued: the caller makes the record, then sets the
// verdict and time itself.
bool Redeemer::settle(CodeAnswer &answer, Action action, bool used, const QString &usedAt)
{
    switch (action) {
    case Action::Verify:
        answer.verdict = used ? Verdict::Used : Verdict::Issued;
        // Cleared for an unused code, so no earlier time is shown with it.
        answer.time = used ? usedAt : QString();
        return false;
    case Action::Redeem:
        if (used) {
            answer.verdict = Verdict::Used;
            answer.time = usedAt;
        }
        return !used;
    case Action::Undo:
        if (!used) {
            answer.verdict = Verdict::NotUsed;
            answer.time.clear();
        }
        return used;
    }
    return false;
}
