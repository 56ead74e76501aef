// The question a production card asks before its agents may write.
interface Props {
  text: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ProductionConfirm({ text, onConfirm, onCancel }: Props) {
  return (
    <div role="alert" className="card-panel-alert">
      <p>{text}</p>
      <div className="card-panel-actions">
        <button type="button" className="btn-danger" onClick={onConfirm}>
          Liberar escrita em produção
        </button>
        <button type="button" className="btn-secondary" onClick={onCancel}>
          Cancelar
        </button>
      </div>
    </div>
  );
}
