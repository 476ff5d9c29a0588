import pytest


def pytest_addoption(parser):
    parser.addoption("--experiment", required=True, help="the orlenda-experiment program")


@pytest.fixture(scope="session")
def experiment(request):
    return request.config.getoption("--experiment")
