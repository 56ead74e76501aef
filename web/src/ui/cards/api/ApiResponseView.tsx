// A response: status bar, then its body or its headers.
import { useState } from 'react';
import { sizeText, statusClass, type ApiResponse } from '../../../core/api/api_card_model';

export function ApiResponseView({ response }: { response: ApiResponse }) {
  const [tab, setTab] = useState<'body' | 'headers'>('body');
  return (
    <div className="api-response">
      <div className={`api-status ${statusClass(response.status)}`}>
        <span>
          {response.status} {response.statusText}
        </span>
        <span>{response.ms} ms</span>
        <span>{sizeText(response.size)}</span>
        <span className="api-response-tabs">
          <button type="button" className="nodrag" aria-pressed={tab === 'body'} onClick={() => setTab('body')}>
            Corpo
          </button>
          <button type="button" className="nodrag" aria-pressed={tab === 'headers'} onClick={() => setTab('headers')}>
            Headers ({response.headers.length})
          </button>
        </span>
      </div>
      {tab === 'body' ? (
        <pre className="api-body nowheel">
          {response.body || '(sem corpo)'}
          {response.truncated ? '\n[… resposta cortada …]' : ''}
        </pre>
      ) : (
        <dl className="api-response-headers nowheel">
          {response.headers.map((header, index) => (
            <div key={index}>
              <dt>{header.key}</dt>
              <dd>{header.value}</dd>
            </div>
          ))}
        </dl>
      )}
    </div>
  );
}
