# Sourced by the scripts of this folder.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Sets $flavour and $build_dir from an optional --sanitize or --release; fails on anything else.
choose_flavour() {
    case ${1:-} in
    --sanitize | --release) flavour=${1#--} ;;
    '') flavour=debug ;;
    *) return 1 ;;
    esac
    build_dir=$root/build/$flavour
}

install_missing_packages() {
    local wanted installed missing sudo=()
    wanted=$(grep -Ev '^(#|$)' "$root/scripts/packages.txt" | sort)
    installed=$(dpkg-query -W -f '${db:Status-Status} ${Package}\n' | sed -n 's/^installed //p' | sort)
    mapfile -t missing < <(comm -23 <(echo "$wanted") <(echo "$installed"))
    [ ${#missing[@]} -gt 0 ] || return 0

    echo "Installing ${missing[*]}"
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
