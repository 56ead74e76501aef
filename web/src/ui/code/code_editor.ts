// The viewer's read-only editor: line numbers, folding, the change marks'
// gutter, the active line, drawn selections, bracket matching, colours by
// token class and the standard navigation keys.
import { defaultKeymap } from '@codemirror/commands';
import { bracketMatching, foldGutter, foldKeymap, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { EditorSelection, EditorState, RangeSet, StateEffect, StateField } from '@codemirror/state';
import {
  drawSelection,
  EditorView,
  gutter,
  GutterMarker,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
} from '@codemirror/view';
import { tags } from '@lezer/highlight';
import { clampLine, grammarOf, type CodeMark } from '../../core/code/code_file';
import type { LineSelection } from '../../core/code/code_snippet';
import { grammarExtension } from './code_grammars';

class ChangeMark extends GutterMarker {
  override elementClass: string;
  constructor(readonly mark: CodeMark['mark']) {
    super();
    this.elementClass = `code-mark-${mark}`;
  }
  override eq(other: GutterMarker) {
    return other instanceof ChangeMark && other.mark === this.mark;
  }
}

const MARKERS = { added: new ChangeMark('added'), modified: new ChangeMark('modified'), deleted: new ChangeMark('deleted') };

const placeMarks = StateEffect.define<readonly CodeMark[]>();

// The marks follow the text as it moves.
const markField = StateField.define<RangeSet<GutterMarker>>({
  create: () => RangeSet.empty,
  update(marks, transaction) {
    let next = marks.map(transaction.changes);
    for (const effect of transaction.effects) {
      if (!effect.is(placeMarks)) continue;
      const { doc } = transaction.state;
      const ranges = effect.value
        .filter(({ line }) => line >= 1)
        .map(({ line, mark }) => MARKERS[mark].range(doc.line(Math.min(line, doc.lines)).from));
      next = RangeSet.of(ranges, true);
    }
    return next;
  },
});

// Colours from the page's theme, so that light and dark both read well.
const look = EditorView.theme({
  '&': { height: '100%', color: 'var(--text)', backgroundColor: 'var(--bg)', fontSize: '13px' },
  '.cm-scroller': { fontFamily: 'var(--font-mono)' },
  '.cm-gutters': { backgroundColor: 'var(--panel)', color: 'var(--muted)', borderRight: '1px solid var(--border)' },
  '.cm-activeLine, .cm-activeLineGutter': { backgroundColor: 'var(--hover)' },
  '&.cm-focused .cm-selectionBackground, .cm-selectionBackground': {
    backgroundColor: 'color-mix(in srgb, var(--accent) 30%, transparent)',
  },
  '.cm-cursor': { borderLeftColor: 'var(--text)' },
});

// Token colours from the page's theme (code.css): the library's own are made
// for a white page and read badly on a dark one.
const tokenColours = HighlightStyle.define([
  { tag: [tags.keyword, tags.modifier, tags.controlKeyword, tags.operatorKeyword, tags.definitionKeyword], color: 'var(--code-keyword)' },
  { tag: [tags.string, tags.special(tags.string), tags.regexp, tags.character], color: 'var(--code-string)' },
  { tag: [tags.number, tags.bool, tags.null, tags.atom], color: 'var(--code-number)' },
  { tag: tags.comment, color: 'var(--code-comment)', fontStyle: 'italic' },
  { tag: [tags.function(tags.variableName), tags.function(tags.propertyName), tags.macroName], color: 'var(--code-function)' },
  { tag: [tags.typeName, tags.className, tags.namespace], color: 'var(--code-type)' },
  { tag: [tags.propertyName, tags.attributeName, tags.labelName], color: 'var(--code-property)' },
  { tag: tags.tagName, color: 'var(--code-tag)' },
  { tag: tags.heading, color: 'var(--code-keyword)', fontWeight: 'bold' },
  { tag: tags.link, textDecoration: 'underline' },
  { tag: tags.invalid, color: 'var(--danger-text)' },
]);

function selectionOf(state: EditorState): LineSelection | null {
  const { from, to } = state.selection.main;
  if (from === to) return null;
  return { from: state.doc.lineAt(from).number, to: state.doc.lineAt(to).number, text: state.sliceDoc(from, to) };
}

function editorState(text: string, path: string, onSelect: (selection: LineSelection | null) => void): EditorState {
  return EditorState.create({
    doc: text,
    extensions: [
      EditorState.readOnly.of(true),
      look,
      lineNumbers(),
      foldGutter(),
      markField,
      gutter({ class: 'code-marks', markers: (view) => view.state.field(markField) }),
      highlightActiveLine(),
      highlightActiveLineGutter(),
      drawSelection(),
      bracketMatching(),
      syntaxHighlighting(tokenColours),
      keymap.of([...defaultKeymap, ...foldKeymap]),
      grammarExtension(grammarOf(path)),
      EditorView.updateListener.of((update) => {
        if (update.selectionSet || update.docChanged) onSelect(selectionOf(update.state));
      }),
    ],
  });
}

export class CodeEditor {
  readonly view: EditorView;
  private path = '';

  constructor(parent: HTMLElement, private readonly onSelect: (selection: LineSelection | null) => void) {
    this.view = new EditorView({ parent, state: editorState('', '', onSelect) });
  }

  // A new file gets its own grammar; the same file with new text (a live
  // reload) keeps the caret, within the new length, and the scroll position.
  show(path: string, text: string): void {
    const { view } = this;
    if (path !== this.path) {
      this.path = path;
      view.setState(editorState(text, path, this.onSelect));
      this.onSelect(null);
      return;
    }
    if (view.state.doc.toString() === text) return;
    const head = Math.min(view.state.selection.main.head, text.length);
    const scrollTop = view.scrollDOM.scrollTop;
    view.dispatch({
      changes: { from: 0, to: view.state.doc.length, insert: text },
      selection: EditorSelection.cursor(head),
      effects: placeMarks.of([]),
    });
    view.scrollDOM.scrollTop = scrollTop;
    requestAnimationFrame(() => (view.scrollDOM.scrollTop = scrollTop));
  }

  clear(): void {
    this.show('', '');
  }

  marks(marks: readonly CodeMark[]): void {
    this.view.dispatch({ effects: placeMarks.of(marks) });
  }

  // The whole line selected, in the middle of the view.
  jump(line: number): void {
    const { view } = this;
    const target = view.state.doc.line(clampLine(line, view.state.doc.lines));
    view.dispatch({
      selection: EditorSelection.range(target.from, target.to),
      effects: EditorView.scrollIntoView(target.from, { y: 'center' }),
    });
    view.focus();
  }

  destroy(): void {
    this.view.destroy();
  }
}
