// The API card's settings beside the canvas: name, base URL, authentication,
// headers of every call, agents' permission, production mark, description and
// which instances may call it.
import { useEffect, useState } from 'react';
import { changeCard } from '../../../core/actions/card_actions';
import type { ApiHeader } from '../../../core/api/api_card_model';
import { isAgentTool, toolInfo } from '../../../core/constants';
import type { ApiCard, CardBase, Workspace } from '../../../core/model/types';
import { vaultName } from '../../../core/platform';
import { useAppStore } from '../../app_context';
import { OptionPicker } from '../../common/OptionPicker';
import { removeKindCard } from '../card_registry';
import { HeaderListEditor } from './HeaderListEditor';

const AUTH_OPTIONS = [
  { value: 'none', label: 'Sem autenticação' },
  { value: 'bearer', label: 'Bearer token', description: 'Authorization: Bearer …' },
  { value: 'basic', label: 'Usuário e senha', description: 'Authorization: Basic …' },
  { value: 'header', label: 'Chave em header', description: 'Ex.: X-API-Key' },
];
const ACCESS_OPTIONS = [
  { value: 'read', label: 'Somente leitura', description: 'Os agentes só fazem GET, HEAD e OPTIONS' },
  { value: 'write', label: 'Leitura e escrita', description: 'Os agentes podem usar POST, PUT, PATCH e DELETE' },
];

export function ApiPanel({ workspace, card: base }: { workspace: Workspace; card: CardBase }) {
  const store = useAppStore();
  const card = base as ApiCard;
  const [name, setName] = useState(card.name);
  const [baseUrl, setBaseUrl] = useState(card.baseUrl);
  const [description, setDescription] = useState(card.description);
  const [confirmWrite, setConfirmWrite] = useState(false);
  useEffect(() => {
    setName(card.name);
    setBaseUrl(card.baseUrl);
    setDescription(card.description);
    setConfirmWrite(false);
  }, [card.id]); // eslint-disable-line react-hooks/exhaustive-deps

  const change = (patch: Partial<ApiCard>) => changeCard(store, workspace.id, 'apis', card.id, patch);
  const commitText = (field: 'name' | 'baseUrl' | 'description', value: string) => {
    const next = field === 'description' ? value : value.trim();
    if (next !== card[field]) change({ [field]: next });
  };
  const auth = card.auth;
  const setAuth = (patch: Partial<ApiCard['auth']>) => change({ auth: { ...auth, ...patch } });
  const chooseAccess = (value: string) => {
    if (value === 'write' && card.production && !card.write) {
      setConfirmWrite(true);
      return;
    }
    setConfirmWrite(false);
    change({ write: value === 'write' });
  };
  const agents = workspace.nodes.filter((node) => isAgentTool(node.data.tool));
  const toggleLink = (id: string, on: boolean) =>
    change({ links: on ? [...card.links, id] : card.links.filter((link) => link !== id) });
  const enter = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') event.currentTarget.blur();
  };

  return (
    <aside className="side-panel" aria-label="API">
      <header className="side-panel-header">
        <span className="card-panel-kind">API</span>
        <h3>{card.name || 'Sem nome'}</h3>
        <button type="button" className="icon-button" aria-label="Fechar API" onClick={() => store.setState({ selectedCard: null })}>
          ×
        </button>
      </header>
      <label>
        Nome
        <input
          value={name}
          placeholder="pedidos, backend…"
          onChange={(event) => setName(event.target.value)}
          onBlur={() => commitText('name', name)}
          onKeyDown={enter}
        />
        <small>É pelo nome que você pede ("chama a API de pedidos").</small>
      </label>
      <label>
        URL base
        <input
          value={baseUrl}
          placeholder="http://localhost:3000/api"
          onChange={(event) => setBaseUrl(event.target.value)}
          onBlur={() => commitText('baseUrl', baseUrl)}
          onKeyDown={enter}
        />
        <small>Os agentes só conseguem chamar endereços desta origem.</small>
      </label>
      <div className="field">
        Autenticação
        <OptionPicker
          label="Autenticação da API"
          value={auth.kind || 'none'}
          options={AUTH_OPTIONS}
          onChange={(kind) => setAuth({ kind })}
        />
        {auth.kind === 'bearer' && (
          <label>
            Token
            <input type="password" value={auth.token} onChange={(event) => setAuth({ token: event.target.value })} />
          </label>
        )}
        {auth.kind === 'basic' && (
          <>
            <label>
              Usuário
              <input value={auth.user} onChange={(event) => setAuth({ user: event.target.value })} />
            </label>
            <label>
              Senha
              <input type="password" value={auth.password} onChange={(event) => setAuth({ password: event.target.value })} />
            </label>
          </>
        )}
        {auth.kind === 'header' && (
          <>
            <label>
              Header
              <input value={auth.header} onChange={(event) => setAuth({ header: event.target.value })} />
            </label>
            <label>
              Valor
              <input type="password" value={auth.token} onChange={(event) => setAuth({ token: event.target.value })} />
            </label>
          </>
        )}
        {auth.kind && auth.kind !== 'none' && (
          <small>
            O Kestrova aplica a autenticação em cada chamada: o agente não vê o segredo. Ele fica guardado no{' '}
            {vaultName().short}, fora dos arquivos do workspace.
          </small>
        )}
      </div>
      <div className="field">
        Headers em todas as chamadas
        <HeaderListEditor
          headers={card.headers as ApiHeader[]}
          label="Header"
          onChange={(headers) => change({ headers })}
        />
      </div>
      <div className="field">
        Permissão dos agentes
        <OptionPicker
          label="Permissão da API"
          value={card.write ? 'write' : 'read'}
          options={ACCESS_OPTIONS}
          onChange={chooseAccess}
        />
        {confirmWrite && (
          <div role="alert" className="card-panel-alert">
            Esta API é de produção. Com escrita liberada, o agente pode criar, alterar e apagar dados reais.
            <button
              type="button"
              onClick={() => {
                setConfirmWrite(false);
                change({ write: true });
              }}
            >
              Liberar escrita em produção
            </button>
            <button type="button" onClick={() => setConfirmWrite(false)}>
              Cancelar
            </button>
          </div>
        )}
      </div>
      <label className="check">
        <input
          type="checkbox"
          checked={card.production}
          onChange={(event) =>
            change(event.target.checked ? { production: true, write: false } : { production: false })
          }
        />
        API de produção
        <small>Destaca o card, pede confirmação para liberar escrita e avisa o agente para confirmar antes de alterar dados.</small>
      </label>
      <label>
        Para que serve
        <textarea
          aria-label="Descrição"
          rows={2}
          maxLength={500}
          placeholder="Ex.: API do backend local; a documentação está em /docs."
          value={description}
          onChange={(event) => setDescription(event.target.value)}
          onBlur={() => commitText('description', description)}
        />
      </label>
      <div className="field">
        Instâncias com acesso
        {agents.length === 0 && <small>Crie uma instância de Claude Code, Codex, OpenCode ou Cursor para dar acesso.</small>}
        {agents.map((node) => (
          <label className="check" key={node.id}>
            <input
              type="checkbox"
              aria-label={`Acesso de ${node.data.name}`}
              checked={card.links.includes(node.id)}
              onChange={(event) => toggleLink(node.id, event.target.checked)}
            />
            {node.data.name}
            <small>
              {toolInfo(node.data.tool)?.label}, {node.data.role}
            </small>
          </label>
        ))}
        <small>Funciona nas sessões coordenadas, a partir da próxima tarefa.</small>
      </div>
      <button type="button" className="danger-button" onClick={() => removeKindCard(store, workspace.id, 'apis', card.id)}>
        Remover card
      </button>
    </aside>
  );
}
