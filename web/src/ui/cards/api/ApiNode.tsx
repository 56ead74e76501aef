// An API card on the canvas: the saved requests, a request editor with its
// last response, and the calls made from the card and by agents in this run.
import { NodeResizer, type NodeProps } from '@xyflow/react';
import { Bot, History, User } from 'lucide-react';
import { useEffect, useState } from 'react';
import { changeCard } from '../../../core/actions/card_actions';
import {
  API_METHODS,
  agentsUsingText,
  firstRequest,
  historyCountText,
  requestCall,
  requestChanged,
  requestDeletable,
  requestDelete,
  requestFollowing,
  requestSave,
  savedRequests,
  sendsBody,
  statusClass,
  emptyRequest,
  type ApiCallLogEntry,
  type ApiResponse,
  type EditedRequest,
  type SavedRequest,
} from '../../../core/api/api_card_model';
import { headerChanged } from '../../../core/api/header_rows';
import { isShell } from '../../../core/commands/bridge';
import { api_send } from '../../../core/commands/cards';
import { errorText } from '../../../core/error_text';
import { cardsOf } from '../../../core/model/cards';
import { jsonEqual } from '../../../core/model/snapshot_rebase';
import type { ApiCard } from '../../../core/model/types';
import { useAppStore } from '../../app_context';
import { OptionPicker } from '../../common/OptionPicker';
import type { CardFlowNode } from '../card_registry';
import { useRemeasure } from '../use_remeasure';
import { API_MIN_SIZE } from './api_sizes';
import { ApiResponseView } from './ApiResponseView';
import { HeaderListEditor } from './HeaderListEditor';
import { useApiHistory } from './use_api_history';

const FIELD = 'nodrag nopan nowheel';
const METHOD_OPTIONS = API_METHODS.map((method) => ({ value: method, label: method }));

function HistoryEntry({ entry }: { entry: ApiCallLogEntry }) {
  const [open, setOpen] = useState(false);
  const time = new Date(entry.time).toLocaleTimeString('pt-BR', { hour: '2-digit', minute: '2-digit', second: '2-digit' });
  return (
    <li className="api-history-entry">
      <button type="button" className="nodrag" aria-expanded={open} onClick={() => setOpen(!open)}>
        {entry.agent ? <Bot size={12} aria-label="Agente" /> : <User size={12} aria-label="Você" />}
        <span>{entry.source}</span>
        <b>{entry.method}</b>
        <span>{entry.path || '/'}</span>
        <span className={`api-status-tag ${statusClass(entry.status)}`}>{entry.status || 'erro'}</span>
        <span>
          {entry.ms} ms · {time}
        </span>
      </button>
      {open && (
        <div className="api-history-detail">
          {entry.requestBody && (
            <>
              <h4>Corpo enviado</h4>
              <pre className="nowheel">{entry.requestBody}</pre>
            </>
          )}
          {entry.error && <p role="alert">{entry.error}</p>}
          {entry.response && <ApiResponseView response={entry.response} />}
        </div>
      )}
    </li>
  );
}

// A saved request as the editor shows it; none for a request not saved yet.
const shownOf = (request: EditedRequest): SavedRequest | undefined =>
  request.id === null ? undefined : (structuredClone(request) as SavedRequest);

export function ApiNode({ id, data, selected }: NodeProps<CardFlowNode>) {
  const store = useAppStore();
  const card = data.card as ApiCard;
  const [tab, setTab] = useState<'requests' | 'history'>('requests');
  const [request, setRequest] = useState<EditedRequest>(() => firstRequest(card));
  // The saved request as the editor showed it, which a save is a change from.
  const [shown, setShown] = useState<SavedRequest | undefined>(() => shownOf(request));
  const [editorTab, setEditorTab] = useState<'body' | 'headers'>('body');
  const [sending, setSending] = useState(false);
  const [response, setResponse] = useState<ApiResponse | null>(null);
  const [error, setError] = useState('');
  const history = useApiHistory(card.id, tab === 'history');
  useRemeasure(id, data);
  const show = (next: EditedRequest) => {
    setRequest(structuredClone(next));
    setShown(shownOf(next));
  };
  useEffect(() => show(firstRequest(card)), [card.id]); // eslint-disable-line react-hooks/exhaustive-deps
  // The card as the store holds it now, which saves and deletions are made on.
  const stored = () => {
    const workspace = store.getState().workspaces.find((entry) => entry.id === data.workspaceId);
    return workspace && (cardsOf(workspace, 'apis').find((entry) => entry.id === card.id) as ApiCard | undefined);
  };

  const requests = savedRequests(card);
  // Another page saved the request the editor shows: what the user has not
  // changed since follows it at once.
  const storedRequest = requests.find((entry) => entry.id === request.id);
  const storedText = storedRequest && JSON.stringify(storedRequest);
  useEffect(() => {
    if (!storedRequest || !shown || shown.id !== storedRequest.id || jsonEqual(storedRequest, shown)) return;
    setRequest((current) => (current.id === storedRequest.id ? requestFollowing(current, shown, storedRequest) : current));
    setShown(structuredClone(storedRequest));
  }, [storedText]); // eslint-disable-line react-hooks/exhaustive-deps
  const hasBase = card.baseUrl.trim() !== '';
  const edit = (patch: Partial<EditedRequest>) => setRequest((current) => ({ ...current, ...patch }));
  const choose = (next: EditedRequest) => {
    show(next);
    setResponse(null);
    setError('');
  };
  const send = async () => {
    if (sending || !hasBase || !isShell()) return;
    setError('');
    setSending(true);
    try {
      setResponse(await api_send<ApiResponse>(card, requestCall(request)));
    } catch (failure) {
      setResponse(null);
      setError(errorText(failure));
    } finally {
      setSending(false);
    }
  };
  const save = () => {
    const now = stored();
    if (!now) return;
    const { requests: next, saved } = requestSave(now, request, shown);
    changeCard(store, data.workspaceId, 'apis', card.id, { requests: next });
    show(saved);
  };
  const remove = () => {
    const now = stored();
    if (!now || request.id === null || !savedRequests(now).some((entry) => entry.id === request.id)) {
      show(emptyRequest());
      return;
    }
    const { requests: next, next: edited } = requestDelete(now, request.id);
    changeCard(store, data.workspaceId, 'apis', card.id, { requests: next });
    show(edited);
    setResponse(null);
  };
  const saved = request.id !== null && requests.some((entry) => entry.id === request.id);

  return (
    <>
      <NodeResizer isVisible={selected} minWidth={API_MIN_SIZE.width} minHeight={API_MIN_SIZE.height} color="var(--accent)" />
      <div
        className={`card-node api-card${card.production ? ' production' : ''}${selected ? ' selected' : ''}`}
        role="group"
        aria-label={`API ${card.name}`}
      >
        <header className="api-card-header">
          <div>
            <strong>{card.name || 'API'}</strong>
            <small>{card.baseUrl || 'Defina a URL base no painel'}</small>
          </div>
          <div className="tags">
            <span className="tag">{card.write ? 'Leitura e escrita' : 'Somente leitura'}</span>
            {card.production && <span className="tag danger">Produção</span>}
          </div>
          <button
            type="button"
            className="icon-button nodrag"
            aria-label="Histórico de chamadas"
            aria-pressed={tab === 'history'}
            onClick={() => setTab(tab === 'history' ? 'requests' : 'history')}
          >
            <History size={14} aria-hidden />
            {history.unseen > 0 && <span className="badge">{history.unseen}</span>}
          </button>
        </header>
        {tab === 'requests' ? (
          <div className="api-workbench">
            <nav className="api-saved" aria-label="Requisições salvas">
              <button type="button" className="nodrag" onClick={() => choose(emptyRequest())}>
                Nova
              </button>
              {requests.map((entry) => (
                <button
                  type="button"
                  key={entry.id}
                  className={`nodrag${entry.id === request.id ? ' active' : ''}`}
                  title={`${entry.method} ${entry.path}`}
                  onClick={() => choose(entry)}
                >
                  <b>{entry.method}</b> {entry.name}
                </button>
              ))}
              {requests.length === 0 && (
                <p className="hint muted">Nenhuma requisição salva. As que você salvar aparecem aqui e para os agentes ligados.</p>
              )}
            </nav>
            <form
              className="api-editor"
              onSubmit={(event) => {
                event.preventDefault();
                void send();
              }}
            >
              <div className="api-line">
                <div className={FIELD}>
                  <OptionPicker compact label="Método" value={request.method} options={METHOD_OPTIONS} onChange={(method) => edit({ method })} />
                </div>
                <input
                  className={FIELD}
                  aria-label="Caminho"
                  placeholder="/pedidos?status=aberto"
                  value={request.path}
                  onChange={(event) => edit({ path: event.target.value })}
                />
                <button type="submit" className="btn-primary compact nodrag" disabled={sending || !hasBase || !isShell()}>
                  {sending ? 'Enviando…' : 'Enviar'}
                </button>
              </div>
              <div className="api-line">
                <input
                  className={FIELD}
                  aria-label="Nome da requisição"
                  placeholder="Nome para salvar (os agentes veem)"
                  value={request.name}
                  onChange={(event) => edit({ name: event.target.value })}
                />
                <button
                  type="button"
                  className="btn-secondary compact nodrag"
                  title="Salvar requisição no card"
                  disabled={!requestChanged(card, request)}
                  onClick={save}
                >
                  {saved ? 'Salvar' : 'Salvar como nova'}
                </button>
                <button
                  type="button"
                  className="btn-secondary compact nodrag"
                  aria-label="Excluir requisição salva"
                  disabled={!requestDeletable(card, request)}
                  onClick={remove}
                >
                  Excluir
                </button>
              </div>
              <div className="api-tabs" role="tablist">
                <button type="button" role="tab" className="nodrag" aria-selected={editorTab === 'body'} onClick={() => setEditorTab('body')}>
                  Corpo
                </button>
                <button
                  type="button"
                  role="tab"
                  className="nodrag"
                  aria-selected={editorTab === 'headers'}
                  onClick={() => setEditorTab('headers')}
                >
                  {request.headers.length ? `Headers (${request.headers.length})` : 'Headers'}
                </button>
              </div>
              {editorTab === 'headers' ? (
                <HeaderListEditor
                  headers={request.headers}
                  label="Header"
                  change={(update) => setRequest((current) => ({ ...current, headers: update(current.headers) }))}
                  text={(header, member, props) => (
                    <input
                      {...props}
                      value={header[member]}
                      onChange={(event) => {
                        const typed = event.target.value;
                        setRequest((current) => ({ ...current, headers: headerChanged(current.headers, header.id, { [member]: typed }) }));
                      }}
                    />
                  )}
                />
              ) : sendsBody(request.method) ? (
                <textarea
                  className={FIELD}
                  aria-label="Corpo da requisição"
                  spellCheck={false}
                  value={request.body}
                  onChange={(event) => edit({ body: event.target.value })}
                />
              ) : (
                <p className="hint muted">{request.method} não envia corpo.</p>
              )}
            </form>
            {error ? (
              <p className="api-error" role="alert">
                {error}
              </p>
            ) : response ? (
              <ApiResponseView response={response} />
            ) : (
              <p className="hint muted">
                {hasBase
                  ? 'Envie para ver a resposta. As requisições salvas aparecem para os agentes ligados.'
                  : 'Configure a URL base no painel ao lado para começar.'}
              </p>
            )}
          </div>
        ) : (
          <div className="api-history">
            <div className="api-line api-history-head">
              <span>{historyCountText(history.entries.length)}</span>
              <button
                type="button"
                className="btn-secondary compact nodrag"
                disabled={history.entries.length === 0}
                onClick={history.clear}
              >
                Limpar
              </button>
            </div>
            <ul className="nowheel">
              {history.entries.map((entry) => (
                <HistoryEntry key={entry.id} entry={entry} />
              ))}
            </ul>
          </div>
        )}
        <footer>{agentsUsingText(data.linked)}</footer>
      </div>
    </>
  );
}
