// One tool call as a terminal-style block: head line, elbow and preview.
import { memo, useState } from 'react';
import type { ToolCall } from '../../core/agent/conversation';
import type { DiffLine } from '../../core/agent/tool_diff';
import {
  COLLAPSED_DIFF_LINES,
  COLLAPSED_OUTPUT_LINES,
  hiddenLines,
  toolPreview,
  toolState,
  type Preview,
} from '../../core/agent/tool_preview';
import { counted } from '../../core/agent/tool_text';
import { mcpTitle, toolArguments, toolTitle } from '../../core/agent/tool_title';

const SIGNS = { add: '+', del: '-', ctx: ' ', gap: ' ' } as const;

function DiffLines({ lines }: { lines: readonly DiffLine[] }) {
  const width = Math.max(2, ...lines.map((line) => String(line.number ?? '').length));
  return lines.map((line, index) => (
    <div key={index} className={`diff-line ${line.kind}`}>
      <span className="diff-number">{String(line.number ?? '').padStart(width)}</span>
      <span className="diff-sign">{SIGNS[line.kind]}</span>
      <span className="diff-text">{line.text || ' '}</span>
    </div>
  ));
}

// The per-file list shares one line budget; a file reached after it is spent shows only its path.
function DiffFiles({ files, budget }: { files: NonNullable<Extract<Preview, { type: 'diff' }>['files']>; budget: number }) {
  let left = budget;
  return files.map((file, index) => {
    const shown = file.lines.slice(0, Math.max(0, left));
    left -= file.lines.length;
    return (
      <div key={index} className="diff-file">
        <div className="diff-path">{file.path}</div>
        <DiffLines lines={shown} />
      </div>
    );
  });
}

function PreviewContent({ preview, expanded }: { preview: Preview; expanded: boolean }) {
  switch (preview.type) {
    case 'diff': {
      const budget = expanded ? Infinity : COLLAPSED_DIFF_LINES;
      return preview.files ? (
        <DiffFiles files={preview.files} budget={budget} />
      ) : (
        <DiffLines lines={preview.lines.slice(0, budget)} />
      );
    }
    case 'output':
      return (expanded ? preview.lines : preview.lines.slice(0, COLLAPSED_OUTPUT_LINES)).map((line, index) => (
        <div key={index} className="output-line">
          {line || ' '}
        </div>
      ));
    case 'todos':
      return preview.todos.map((todo, index) => (
        <div key={index} className={`todo-line ${todo.status}`}>
          {todo.status === 'completed' ? '☒' : '☐'} {todo.text}
        </div>
      ));
    default:
      return null;
  }
}

export const ToolCallView = memo(function ToolCallView({
  call,
  cwd,
  compact,
}: {
  call: ToolCall;
  cwd: string;
  compact: boolean;
}) {
  const [expanded, setExpanded] = useState(false);
  const state = toolState(call);
  if (compact) {
    return (
      <div className={`tool-call compact ${state}`}>
        <span className="tool-dot">●</span> {mcpTitle(call.name) ?? call.name}
      </div>
    );
  }
  const summaryArgs = toolArguments(call.name, call.input, cwd);
  const preview = toolPreview(call, cwd);
  const summary = preview && 'summary' in preview ? preview.summary : undefined;
  const hasContent = preview !== null && preview.type !== 'summary';
  const hidden = hiddenLines(preview);
  return (
    <div className={`tool-call ${state}`}>
      <div className="tool-head">
        <span className="tool-dot">●</span> <strong>{toolTitle(call.name)}</strong>
        {summaryArgs && <span className="tool-args">({summaryArgs})</span>}
      </div>
      {(summary || hasContent || state === 'pending') && (
        <div className="tool-body">
          <span className="tool-elbow">⎿</span>
          {state === 'pending' && !hasContent ? (
            <span className="tool-summary">Executando…</span>
          ) : (
            summary && <span className={`tool-summary${state === 'failed' ? ' error' : ''}`}>{summary}</span>
          )}
          {preview && <PreviewContent preview={preview} expanded={expanded} />}
          {hidden > 0 && (
            <button type="button" className="link-button tool-toggle" onClick={() => setExpanded(!expanded)}>
              {expanded ? 'Recolher' : `… +${counted(hidden, 'linha')}`}
            </button>
          )}
        </div>
      )}
    </div>
  );
});
