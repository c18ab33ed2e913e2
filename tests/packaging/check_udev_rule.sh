#!/usr/bin/env bash
# A syntax check of a udev rules file for udev versions without `udevadm verify`
# (systemd < 253, as in Debian 12). Checks what a typing slip breaks: every line a
# comma-separated list of KEY{attr}<op>"value", known keys only, an operator the key
# allows, an {attr} where the key needs one, an octal MODE, and a LABEL for every GOTO.
# Usage: check_udev_rule.sh RULES_FILE. Prints each fault; non-zero when there is one.
set -euo pipefail

rules=$1
faults=0
fault() {
  echo "$rules:$line_number: $*" >&2
  faults=$((faults + 1))
}

match_only=" ACTION DEVPATH KERNEL KERNELS SUBSYSTEM SUBSYSTEMS DRIVER DRIVERS ATTRS TAGS TEST PROGRAM RESULT CONST "
assign_only=" OWNER GROUP MODE RUN LABEL GOTO IMPORT OPTIONS SECLABEL "
either=" NAME SYMLINK ENV TAG ATTR SYSCTL "
needs_attr=" ATTR ATTRS ENV SYSCTL CONST SECLABEL "
may_have_attr=" TEST RUN IMPORT "

token_pattern='^[[:space:]]*([A-Z_]+)(\{([^}]*)\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*"(([^"\\]|\\.)*)"[[:space:]]*(.*)$'

labels=" "
gotos=()
line_number=0
while IFS= read -r line || [ -n "$line" ]; do
  line_number=$((line_number + 1))
  [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
  [[ $line == *\\ ]] && { fault "line continuations are not handled by this check"; continue; }
  rest=$line
  while [ -n "$rest" ]; do
    if ! [[ $rest =~ $token_pattern ]]; then
      fault "not KEY<op>\"value\": $rest"
      break
    fi
    key=${BASH_REMATCH[1]} has_attr=${BASH_REMATCH[2]} op=${BASH_REMATCH[4]}
    value=${BASH_REMATCH[5]} rest=${BASH_REMATCH[7]}
    if [ -n "$rest" ]; then
      if [[ $rest =~ ^,[[:space:]]*(.*)$ ]]; then
        rest=${BASH_REMATCH[1]}
        [ -n "$rest" ] || fault "trailing comma"
      else
        fault "no comma before: $rest"
        break
      fi
    fi

    if [[ $match_only == *" $key "* ]]; then
      [[ $op == "==" || $op == "!=" ]] || fault "$key is a match key: $op"
    elif [[ $assign_only == *" $key "* ]]; then
      [[ $op != "==" && $op != "!=" ]] || fault "$key is an assignment key: $op"
    elif [[ $either != *" $key "* ]]; then
      fault "unknown key $key"
    fi
    if [[ $needs_attr == *" $key "* ]]; then
      [ -n "$has_attr" ] || fault "$key needs {attribute}"
    elif [ -n "$has_attr" ] && [[ $may_have_attr != *" $key "* ]]; then
      fault "$key takes no {attribute}"
    fi
    case $key in
      MODE) [[ $value =~ ^0?[0-7]{3}$ ]] || fault "MODE is not octal: $value" ;;
      GROUP | OWNER) [ -n "$value" ] || fault "empty $key" ;;
      LABEL) labels+="$value " ;;
      GOTO) gotos+=("$line_number:$value") ;;
    esac
  done
done <"$rules"

for entry in "${gotos[@]+"${gotos[@]}"}"; do
  line_number=${entry%%:*}
  [[ $labels == *" ${entry#*:} "* ]] || fault "GOTO to a missing LABEL ${entry#*:}"
done

[ "$faults" -eq 0 ] || exit 1
echo "$rules: syntax OK"
