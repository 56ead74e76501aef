// The report at the end of a flow: how it ended, its time, tokens, cost and
// plan use, and what each agent spent.
import { flowReport } from '../../core/agent/flow_report';
import type { Payload } from '../../core/agent/payload';

export function FlowReportView({ payload }: { payload: Payload }) {
  const report = flowReport(payload);
  return (
    <div className="flow-report">
      <div className={`review-decision ${report.interrupted ? 'blocked' : 'approved'}`}>{report.heading}</div>
      <dl className="flow-report-figures">
        {report.figures.map((figure) => (
          <div key={figure.term}>
            <dt>{figure.term}</dt>
            <dd>
              {figure.value}
              {figure.note && <small>{figure.note}</small>}
            </dd>
          </div>
        ))}
      </dl>
      {report.limitsNote && <p className="muted">{report.limitsNote}</p>}
      <table className="flow-report-agents">
        <thead>
          <tr>
            <th>Instância</th>
            <th>Turnos</th>
            <th>Novos</th>
            <th>Cache lido</th>
          </tr>
        </thead>
        <tbody>
          {report.agents.map((agent, index) => (
            <tr key={index}>
              <td>{agent.name}</td>
              <td>{agent.turns}</td>
              <td>{agent.fresh}</td>
              <td>{agent.cacheRead}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
