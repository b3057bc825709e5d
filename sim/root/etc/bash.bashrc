PS1='[root@esxi:\w] '
