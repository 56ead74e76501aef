// @vitest-environment happy-dom
// Jumps focus the editor, which this document model cannot follow; the
// browser tests cover them.
import { describe, expect, it } from 'vitest';
import type { LineSelection } from '../../core/code/code_snippet';
import { CodeEditor } from './code_editor';

const TEXT = ['fn main() {', '    let a = 1;', '    let b = 2;', '    a + b', '}'].join('\n');

function editor() {
  const selections: (LineSelection | null)[] = [];
  const parent = document.createElement('div');
  document.body.append(parent);
  const view = new CodeEditor(parent, (selection) => selections.push(selection));
  view.show('src/main.rs', TEXT);
  return { view, parent, selections };
}

const markClasses = (parent: HTMLElement) =>
  [...parent.querySelectorAll('.code-marks [class*="code-mark-"]')].map((element) => element.className.replace('cm-gutterElement ', ''));

describe('the code editor', () => {
  it('places marks on the gutter, within the text, and drops them on a reload', () => {
    const { view, parent } = editor();
    view.marks([
      { line: 0, mark: 'added' },
      { line: 2, mark: 'modified' },
      { line: 9, mark: 'deleted' },
    ]);
    expect(markClasses(parent)).toEqual(['code-mark-modified', 'code-mark-deleted']);
    view.show('src/main.rs', `${TEXT}\n// fim`);
    expect(markClasses(parent)).toEqual([]);
    view.destroy();
  });

  it('keeps the caret within the new text on a reload', () => {
    const { view, selections } = editor();
    view.view.dispatch({ selection: { anchor: 20, head: 44 } });
    expect(selections.at(-1)).toEqual({ from: 2, to: 4, text: TEXT.slice(20, 44) });
    view.show('src/main.rs', 'fn a() {}');
    expect(view.view.state.selection.main.head).toBe(9);
    expect(view.view.state.doc.toString()).toBe('fn a() {}');
    view.destroy();
  });
});
