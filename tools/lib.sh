# Shared by the project's shell scripts, which source it: strict mode, a
# message naming the command that failed, and installing what is missing.
set -euo pipefail
script_name=$(basename "$0")
trap 'echo "$script_name: failed (exit $?) at line $LINENO: $BASH_COMMAND" >&2' ERR

# die MESSAGE: says what is wrong and ends the script.
die() {
    echo "$script_name: $*" >&2
    exit 1
}

# as_root COMMAND...: runs it as root, through sudo when not root already.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_missing PACKAGE...: installs the Debian packages not installed yet.
install_missing() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    echo "$script_name: installing ${missing[*]}" >&2
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
}

# ensure_locale NAME: makes a locale such as zh_CN.UTF-8 available, with the
# C library's messages in its language.
ensure_locale() {
    local name=$1
    install_missing locales libc-l10n
    locale -a 2>/dev/null | grep -qix "${name%%.*}.utf-\?8" && return 0
    if [ -f /etc/locale.gen ] && grep -q "^# *$name UTF-8" /etc/locale.gen; then
        as_root sed -i "s/^# *\($name UTF-8\)/\1/" /etc/locale.gen
        as_root locale-gen
    else
        as_root locale-gen "$name"
    fi
}

# free_display: prints an X display that no server holds, such as :93.
free_display() {
    local number
    for number in $(seq 90 199); do
        [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] || {
            echo ":$number"
            return 0
        }
    done
    die "no free X display between :90 and :199"
}
