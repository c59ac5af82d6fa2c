source [file join [file dirname [info script]] assert.tcl]

set a [new_API]
set t [new_Tech]

# Word counts are checked before any conversion; the message carries the usage string from
# its colon and the number of the first missing or first surplus word.
foreach {script message} {
    {API_dpId_get} "Wrong number of arguments :API_dpId_get self  argument 1"
    {API_dpId_set noHandle} "Wrong number of arguments :API_dpId_set self dpId  argument 2"
    {API_dpId_set $a 1 2} "Wrong # args.:API_dpId_set self dpId  argument 3"
    {API_dpId_get $a x} "Wrong # args.:API_dpId_get self  argument 2"
    {API__dpFile_set} "Wrong number of arguments :API__dpFile_set self _dpFile  argument 1"
    {API_tech_set $a} "Wrong number of arguments :API_tech_set self tech  argument 2"
    {Tech_biasRules_set $t}
        "Wrong number of arguments :Tech_biasRules_set self biasRules  argument 2"
    {new_API x} "Wrong # args.:new_API  argument 1"
    {new_Tech x y} "Wrong # args.:new_Tech  argument 1"
    {delete_API} "Wrong number of arguments :delete_API self  argument 1"
    {delete_Tech x y} "Wrong # args.:delete_Tech self  argument 2"
    {API_TotalLeaf} "Wrong number of arguments :API_TotalLeaf self  argument 1"
    {API_GetFirstLeaf $a x} "Wrong # args.:API_GetFirstLeaf self  argument 2"
    {$a GetNextLeaf x} "Wrong # args.:API_GetNextLeaf self  argument 2"
} {
    check_error "word count: $script" $script $message NONE
}

# A word that does not convert: TypeError with the parameter's type text; later words are
# not looked at.
set long1025 [string repeat x 1025]
set long129 [string repeat x 129]
foreach {what script word type} [list \
        "text for an int" [list Tech_maxVertice_set $t abc] 2 int \
        "a fraction for an int" [list Tech_maxVertice_set $t 1.5] 2 int \
        "2^31 for an int" [list Tech_less_set $t 2147483648] 2 int \
        "-2^31-1 for an int" [list Tech_less_set $t -2147483649] 2 int \
        "2^32-1 for an int" [list API_dpId_set $a 0xffffffff] 2 int \
        "the empty word for an int" [list API_areaIter_set $a {}] 2 int \
        "text for a bool" [list Tech_ignoreText_set $t maybe] 2 bool \
        "text for a double" [list Tech_backTrans_set $t half] 2 double \
        "1025 bytes for _dpFile" [list API__dpFile_set $a $long1025] 2 {char [MAX_STRING]} \
        "129 bytes for hostName" [list API_hostName_set $a $long129] 2 {char [128]} \
        "17 bytes for ipaddr" [list API_ipaddr_set $a 12345678901234567] 2 {char [16]} \
        "9 two-byte characters for ipaddr" [list API_ipaddr_set $a ééééééééé] 2 {char [16]} \
        "the first bad word stops" [list API_tech_set bad worse] 1 {API *} \
        "a Tech handle for a rule list" [list Tech_biasRules_set $t $t] 2 SList \
        "a Tech handle to a method" [list API_TotalLeaf $t] 1 {API *}] {
    set command [lindex $script 0]
    check_error "conversion: $what" $script \
        "TypeError in method '$command', argument $word of type '$type'" {SWIG TypeError}
}

# Words that convert, and what reads back.
set long1024 [string repeat y 1024]
set long128 [string repeat z 128]
foreach {what attribute word readBack} [list \
        "largest int" Tech_less 2147483647 2147483647 \
        "smallest int" Tech_less -2147483648 -2147483648 \
        "hexadecimal" Tech_maxSize 0x10 16 \
        "octal" Tech_maxSize 010 8 \
        "sign and blanks" Tech_maxSize " +42 " 42 \
        "yes" Tech_ignoreText yes 1 \
        "off" Tech_ignoreText off 0 \
        "true" Tech_ignoreText true 1 \
        "a non-zero number as bool" Tech_ignoreText 2 1 \
        "zero as bool" Tech_ignoreText 0 0 \
        "a fraction" Tech_transmittance 0.25 0.25 \
        "an exponent" Tech_transmittance 1e3 1000.0 \
        "an integer as double" Tech_backTrans 3 3.0 \
        "16 bytes, no room for a terminator" API_ipaddr 1234567890123456 1234567890123456 \
        "a shorter text after a longer one" API_ipaddr 1.2.3.4 1.2.3.4 \
        "8 two-byte characters" API_ipaddr éééééééé éééééééé \
        "the empty text" API_ipaddr {} {} \
        "128 bytes" API_hostName $long128 $long128 \
        "1024 bytes" API__dpFile $long1024 $long1024 \
        "text with blanks and braces" API__dpFile "a {b} c" "a {b} c"] {
    set self [expr {[string match API_* $attribute] ? $a : $t}]
    ${attribute}_set $self $word
    check "accepted: $what" [${attribute}_get $self] $readBack
}

report
