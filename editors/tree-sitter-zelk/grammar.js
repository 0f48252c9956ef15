// A tree-sitter grammar of ZELK scenario scripts: one command a line, its arguments after
// it, "#" to the end of the line a comment. Only the shapes of tokens are written here: the
// command words and the expect fields come from words.json, which the build writes from the
// command table (ZELK_WORDS names it, else it is beside this file).

const words = require(process.env.ZELK_WORDS || './words.json');

// A word in any letter case, as the script runner reads commands and fields.
const anyCase = (word) =>
  new RegExp(
    word
      .replace(/[.*+?^${}()|[\]\\/-]/g, '\\$&')
      .replace(/[a-zA-Z]/g, (c) => `[${c.toLowerCase()}${c.toUpperCase()}]`),
  );
const oneOf = (list) => choice(...list.map(anyCase));

module.exports = grammar({
  name: 'zelk',

  // The runner's blanks, but the line feed, which ends a line.
  extras: (_) => [/[ \t\v\f\r]/],
  word: ($) => $._word,

  rules: {
    // Lines between line feeds; the marker only on the first.
    source_file: ($) =>
      seq(optional(choice($.marker, $._line)), repeat(seq('\n', optional($._line)))),

    _line: ($) => choice(seq($._statement, optional($.comment)), $.comment, $.heading),
    _statement: ($) => choice($.expectation, $.command),

    command: ($) =>
      seq(
        field('name', choice($.command_name, $.unknown_command)),
        repeat(field('argument', $.argument)),
      ),
    // "expect FIELD VALUE"; a field it does not know is a plain argument.
    expectation: ($) =>
      seq(
        field('name', $.expect_name),
        optional(seq(field('field', choice($.field_name, $.argument)),
                     repeat(field('value', $.argument)))),
      ),

    command_name: (_) => oneOf(words.commands),
    expect_name: (_) => oneOf(words.field_commands),
    field_name: (_) => oneOf(words.fields),
    unknown_command: ($) => $._word,
    argument: ($) => $._word,
    // A token runs to a blank or to "#", which begins a comment even inside a word.
    _word: (_) => /[^ \t\n\v\f\r#]+/,

    comment: (_) => token(seq('#', /[^\n]*/)),
    // "## Part": a heading, which an outline shows.
    heading: (_) => token(prec(1, seq('##', /[^\n]*/))),
    // The first line that makes a script expected to end in RESULT FAIL.
    marker: (_) => token(prec(2, seq(words.marker, /[^\n]*/))),
  },
});
