// A tree-sitter grammar of ZELK property files (*.zelkprop), which zelk_suite --prove checks:
// one property a line, "#" to the end of the line a comment.
//
//     NAME: never COND
//     NAME: always COND
//     NAME: after EVENT [when COND] then COND [within DURATION | for DURATION]
//
// The expect fields come from words.json, which the build writes from the command table
// (ZELK_WORDS names it, else it is beside this file).

const words = require(process.env.ZELK_WORDS || './words.json');

// A word in any letter case, as zelk_suite reads keywords and fields.
const anyCase = (word) =>
  new RegExp(
    word
      .replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&')
      .replace(/[a-zA-Z]/g, (c) => `[${c.toLowerCase()}${c.toUpperCase()}]`),
  );
const keyword = (word) => alias(token(prec(1, anyCase(word))), word);

module.exports = grammar({
  name: 'zelkprop',

  extras: (_) => [/[ \t\v\f\r]/],
  word: ($) => $._word,

  rules: {
    source_file: ($) => seq(optional($._line), repeat(seq('\n', optional($._line)))),

    _line: ($) => choice(seq($.property, optional($.comment)), $.comment),

    property: ($) =>
      seq(
        field('name', $.name),
        ':',
        choice(
          seq(choice(keyword('never'), keyword('always')), field('condition', $._condition)),
          seq(
            keyword('after'),
            field('event', $.event),
            optional(seq(keyword('when'), field('when', $._condition))),
            keyword('then'),
            field('then', $._condition),
            optional(seq(choice(keyword('within'), keyword('for')),
                         field('duration', $.duration))),
          ),
        ),
      ),

    // not binds tightest, then and, then or.
    _condition: ($) => choice($.or, $.and, $.not, $.group, $.comparison),
    or: ($) => prec.left(1, seq($._condition, keyword('or'), $._condition)),
    and: ($) => prec.left(2, seq($._condition, keyword('and'), $._condition)),
    not: ($) => prec(3, seq(keyword('not'), $._condition)),
    group: ($) => seq('(', $._condition, ')'),
    comparison: ($) =>
      seq(field('field', choice($.field_name, $.unknown_field)),
          field('operator', $.operator),
          field('value', $.value)),
    operator: (_) => choice('=', '!=', '<', '<=', '>', '>='),

    event: ($) => seq(field('command', $.event_name), repeat(field('argument', $.argument))),
    event_name: ($) => $._word,
    argument: ($) => $._word,

    field_name: (_) => token(prec(1, choice(...words.fields.map(anyCase)))),
    unknown_field: ($) => $._word,
    value: ($) => $._word,
    name: ($) => $._word,
    duration: (_) => /[0-9]+([mM]?[sS])?/,
    _word: (_) => /[A-Za-z0-9_.\-]+/,

    comment: (_) => token(seq('#', /[^\n]*/)),
  },
});
