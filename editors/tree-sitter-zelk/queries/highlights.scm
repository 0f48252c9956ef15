; The colours of a scenario script. Patterns do not overlap, so that editors which let the
; first or the last pattern win colour alike.

(comment) @comment
(heading) @markup.heading
(marker) @keyword.directive

(command_name) @function
(expect_name) @keyword
(field_name) @property

; Numbers (levels, counts, durations such as 5s or 250ms); any other value is a constant.
((argument) @number
  (#match? @number "^[-+]?[0-9]+([mM]?[sS])?$"))
((argument) @constant
  (#not-match? @constant "^[-+]?[0-9]+([mM]?[sS])?$"))
