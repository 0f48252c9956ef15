; The colours of a property file. Patterns do not overlap, so that editors which let the
; first or the last pattern win colour alike.

(comment) @comment
(name) @function
["never" "always" "after" "when" "then" "within" "for"] @keyword
["and" "or" "not"] @keyword.operator
(operator) @operator
(field_name) @property
(event_name) @function.call
(duration) @number
(argument) @constant
(value) @constant
